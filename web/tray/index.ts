export { TrayMenu } from './TrayMenu';
